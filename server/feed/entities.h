// The named character entities of HTML 4 (and &apos;), which feeds use in their HTML and, with an old DTD, in their XML.
#pragma once

#include <string_view>

// The character that `name` (without '&' and ';', case as written) stands for, or 0 when it
// names no entity.
char32_t LookUpHtmlEntity(std::string_view name);
