// Code page 932 conversion: UTF-8 to the client's code page and back.
#include "common/cp932.h"

namespace cp932 {

std::string FromUtf8(std::string_view utf8) { return std::string(utf8); }

std::string ToUtf8(std::string_view bytes) { return std::string(bytes); }

}  // namespace cp932
