#pragma once

// A window's actions made in code from a table of their properties, one member each.
#include <cstddef>

class QAction;

namespace Gui {

// Sets each member to the action make() makes of the row in the same place; the table and the
// members are of one length.
template <class Info, std::size_t N, class Make>
void MakeActionRows(const Info (&rows)[N], QAction** const (&members)[N], Make make)
{
    for (std::size_t i = 0; i < N; ++i)
        *members[i] = make(rows[i]);
}

} // namespace Gui
