// Scans of XML's markup that the strict parse's rewriting and the recovering parse both make.
#pragma once

#include <cstddef>
#include <string_view>

// The position just after the markup declaration ("<!...") that starts at `pos`: '>' inside its
// quoted strings or its internal subset in brackets does not end it. `declaresEntities` tells
// whether an entity is declared in it. The end of `s` when the declaration does not end.
std::size_t EndOfDeclaration(std::string_view s, std::size_t pos, bool& declaresEntities);
