#include "battle/stage/field_backdrop.h"

#include "foundation/log.h"

bool ShowFieldBackdrop(const char* field_name) {
    LogPrintf("ShowFieldBackdrop: the field backdrop is not available. (%s)",
              field_name ? field_name : "");
    return false;
}
