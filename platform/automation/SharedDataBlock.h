// The shared instance table in which every running CAD instance lists itself: a named block
// of shared memory with a fixed little-endian layout of 4024 bytes.
#pragma once

#include <QString>

#include <cstdint>

namespace wex::automation
{

#pragma pack(push, 1)
struct TProgramInstance {
    uint32_t ProcessID;        // 0 in a search result: no entry found
    uint32_t MainWindowHandle; // window id of the instance, target of the register request
    uint8_t Filename[256];     // length byte + up to 255 ANSI characters
    uint32_t Reserved;
};

struct TSharedDataBlock {
    int32_t InstanceCount;
    TProgramInstance Instances[15];
};
#pragma pack(pop)

static_assert(sizeof(TProgramInstance) == 268, "TProgramInstance must be 268 bytes");
static_assert(sizeof(TSharedDataBlock) == 4024, "TSharedDataBlock must be 4024 bytes");

constexpr int MaxProgramInstances = 15;

// The file name of an entry as text (its bytes are in the ANSI code page).
QString instanceFilename(const TProgramInstance &instance);
// Stores a file name into an entry, cut to 255 bytes.
void setInstanceFilename(TProgramInstance &instance, const QString &name);

// One mapping of the named block into this process. The block is created when missing
// (filled with zeros) and kept at least 4024 bytes long, so that reading it never faults.
class SharedMemoryMapping
{
public:
    SharedMemoryMapping() = default;
    ~SharedMemoryMapping();
    SharedMemoryMapping(const SharedMemoryMapping &) = delete;
    SharedMemoryMapping &operator=(const SharedMemoryMapping &) = delete;

    // Maps the block of that name (sharedBlockName() when empty). False when it cannot be
    // created or mapped, or belongs to another user; errorString() tells why.
    bool open(const QString &name = QString());
    // Unmaps it; false when unmapping or closing the handle failed. The last holder of the block
    // removes it from the system when it lists no running program.
    bool close(bool *unmapFailed = nullptr, bool *handleFailed = nullptr);
    bool isOpen() const { return block_ != nullptr; }
    // True when this process made the block (it did not exist before).
    bool created() const { return created_; }
    // The mapped view. Another program may cut the object after it was mapped, and touching
    // the view then faults: readers and writers of a live block use read() and write().
    TSharedDataBlock *block() const { return block_; }
    // A copy of the block read through the handle; what lies past a cut end reads as zeros.
    bool read(TSharedDataBlock &out) const;
    // Writes the whole block through the handle (which also restores a cut object's length).
    bool write(const TSharedDataBlock &in);
    QString errorString() const { return error_; }

    // Removes the named block from the system (tests and clean-up tools only).
    static bool unlink(const QString &name);

private:
    TSharedDataBlock *block_ = nullptr;
    int fd_ = -1;
    QString name_;
    bool created_ = false;
    QString error_;
};

// Number of entries that may be read: InstanceCount when it lies in 0..15, otherwise 0 (a
// damaged block is never read past its end).
int validInstanceCount(const TSharedDataBlock &block);
// True when an entry names a process that is running.
bool listsRunningProgram(const TSharedDataBlock &block);

} // namespace wex::automation
