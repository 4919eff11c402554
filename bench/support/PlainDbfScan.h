// The reference of the table scans: a plain C++ reading of a dBase file that parses every field
// of every record (numbers with std::from_chars, dates to year, month and day, texts trimmed),
// without any of the dataset layers.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace benchsupport
{

struct PlainScanResult {
    std::int64_t records = 0;
    double checksum = 0; // sums of the parsed values, so that nothing is left out
};

inline PlainScanResult plainDbfScan(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    unsigned char head[32];
    if (::pread(fd, head, 32, 0) != 32)
        throw std::runtime_error("short header");
    const std::uint32_t count = head[4] | head[5] << 8 | head[6] << 16 | std::uint32_t(head[7]) << 24;
    const int headerLen = head[8] | head[9] << 8, recordLen = head[10] | head[11] << 8;
    struct Field {
        char type;
        int offset, length, decimals;
    };
    std::vector<Field> fields;
    std::vector<unsigned char> desc(static_cast<size_t>(headerLen));
    if (::pread(fd, desc.data(), desc.size(), 0) != ssize_t(desc.size()))
        throw std::runtime_error("short header");
    for (int at = 32, offset = 1; at + 32 <= headerLen && desc[size_t(at)] != 0x0D; at += 32) {
        const Field f{char(desc[size_t(at) + 11]), offset, desc[size_t(at) + 16], desc[size_t(at) + 17]};
        fields.push_back(f);
        offset += f.length;
    }
    PlainScanResult r;
    std::vector<char> buf(size_t(recordLen) * 4096);
    std::uint32_t done = 0;
    off_t pos = headerLen;
    while (done < count) {
        const std::uint32_t batch = std::min<std::uint32_t>(4096, count - done);
        const ssize_t want = ssize_t(batch) * recordLen;
        if (::pread(fd, buf.data(), size_t(want), pos) != want)
            throw std::runtime_error("short read");
        pos += want;
        for (std::uint32_t k = 0; k < batch; ++k) {
            const char *rec = buf.data() + size_t(k) * size_t(recordLen);
            if (rec[0] == '*')
                continue;
            for (const Field &f : fields) {
                const char *p = rec + f.offset;
                int a = 0, e = f.length;
                switch (f.type) {
                case 'C': {
                    while (e > 0 && p[e - 1] == ' ')
                        --e;
                    const std::string text(p, size_t(e));
                    r.checksum += double(text.size());
                    break;
                }
                case 'N': {
                    while (a < e && p[a] == ' ')
                        ++a;
                    if (f.decimals == 0) {
                        std::int64_t v = 0;
                        std::from_chars(p + a, p + e, v);
                        r.checksum += double(v);
                    } else {
                        double v = 0;
                        std::from_chars(p + a, p + e, v);
                        r.checksum += v;
                    }
                    break;
                }
                case 'D': {
                    int y = 0, m = 0, d = 0;
                    std::from_chars(p, p + 4, y);
                    std::from_chars(p + 4, p + 6, m);
                    std::from_chars(p + 6, p + 8, d);
                    r.checksum += y * 10000 + m * 100 + d;
                    break;
                }
                case 'L':
                    r.checksum += (p[0] == 'T' || p[0] == 'Y') ? 1 : 0;
                    break;
                default:
                    break;
                }
            }
            ++r.records;
        }
        done += batch;
    }
    ::close(fd);
    return r;
}

} // namespace benchsupport
