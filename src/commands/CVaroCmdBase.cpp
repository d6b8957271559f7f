/*
 * Answers size lookups, with 0 when there is no table; the virtual LookupSize forwards to the free
 * function that static members can call.
 */
#include "commands/CVaroCmdBase.h"

#include "commands/CommandTable.h"

namespace morvane {

uint32_t SearchSizeTable(int32_t commandId, const SizeEntry* table) {
    if (table == nullptr) {
        return 0;
    }
    return commandtable::FindSize(commandId, table);
}

uint32_t CVaroCmdBase::LookupSize(int32_t commandId, const SizeEntry* table) const {
    return SearchSizeTable(commandId, table);
}

}  // namespace morvane
