// Simple (one to one) Unicode case mapping of a single code point, as the
// system's tables give it. A code point without a case comes back unchanged.
#pragma once

namespace platform {

char32_t lower_case(char32_t c);
char32_t upper_case(char32_t c);

}  // namespace platform
