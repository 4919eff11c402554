// pxlib reading a table through its primary index, for the tests that check our files with it.
#pragma once

extern "C" {
#include <paradox.h> // no C++ guards of its own
}

namespace testsupport {

// Lets pxlib read doc through idx (both opened, idx read with PX_read_primary_index); false
// when it does not take the index. PX_add_primary_index drops the block list PX_open_file built
// for doc without freeing it, and PX_delete(doc) does not free idx: the list goes here, and the
// caller deletes both documents.
inline bool pxlibAddPrimaryIndex(pxdoc_t *doc, pxdoc_t *idx)
{
    if (doc->px_indexdata && !doc->px_pindex) {
        doc->free(doc, doc->px_indexdata);
        doc->px_indexdata = nullptr;
        doc->px_indexdatalen = 0;
    }
    return PX_add_primary_index(doc, idx) == 0;
}

} // namespace testsupport
