#include "library/record.h"

namespace vyr {
std::shared_mutex RECORDS_LOCK;
}
