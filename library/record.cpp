/*
 * Defines the one process-wide lock that guards published records' fields.
 */
#include "library/record.h"

namespace vyr {
RecordsMutex RECORDS_LOCK;
}
