#pragma once
// The ring of pages the dashboard and the analysis screen step through with
// their arrows: the page after or before the shown one, wrapping round.
#include <algorithm>
#include <vector>

#include "ui/pages/configurable_page.h"

namespace dravik::ui {

// step 1: the next page, -1: the previous one; a current page not in the
// ring counts as the first. Null for an empty ring.
inline ConfigurablePage* page_beside(const std::vector<ConfigurablePage*>& pages,
                                     ConfigurablePage* current, int step) {
    if (pages.empty()) return nullptr;
    const auto it = std::find(pages.begin(), pages.end(), current);
    const long n = static_cast<long>(pages.size());
    const long i = it == pages.end() ? 0 : it - pages.begin();
    return pages[static_cast<std::size_t>(((i + step) % n + n) % n)];
}

}  // namespace dravik::ui
