// Which tabs have an editor of their own. A tab missing here shows its
// sections through the generic forms.
#include <utility>

#include "ui/config/config_editor.h"

namespace dravik::ui {

ConfigEditorFactory find_config_editor(std::string_view tab_title) {
    static const std::pair<std::string_view, ConfigEditorFactory> editors[] = {
        {"", nullptr},  // (a tab title never is empty)
    };
    for (const auto& [title, factory] : editors)
        if (title == tab_title) return factory;
    return nullptr;
}

}  // namespace dravik::ui
