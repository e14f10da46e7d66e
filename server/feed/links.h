// Links of feeds made absolute: a reference resolved against its base address (RFC 3986).
#pragma once

#include <string>
#include <string_view>

// `reference`, trimmed of blanks, resolved against `base` when it is relative. A reference with a
// scheme of its own, an empty one, or one that cannot be resolved (no absolute base, or either
// malformed) is given back as it is, trimmed, for the caller's own checks.
std::string ResolveLink(std::string_view base, std::string_view reference);
