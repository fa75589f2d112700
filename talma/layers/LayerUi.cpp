/*
 * Keeps one program-wide LayerUi pointer, not owned, and falls back to an object that logs while
 * the pointer is null.
 */
#include "LayerUi.h"

#include <QtGlobal>

#include <string>

namespace talma {

namespace {

class LogUi : public LayerUi {
public:
    void ShowMessage(std::string_view text, std::string_view caption, BoxOwner) override {
        qWarning("%s: %s", std::string(caption).c_str(), std::string(text).c_str());
    }
};

LogUi g_logUi;
LayerUi* g_ui = nullptr;

} // namespace

void SetLayerUi(LayerUi* ui) {
    g_ui = ui;
}

LayerUi& GetLayerUi() {
    return g_ui ? *g_ui : g_logUi;
}

ScopedLayerUi::ScopedLayerUi(LayerUi* ui) : previous_(g_ui) {
    g_ui = ui;
}

// Nested scopes must end in reverse order, since each restores the pointer it found.
ScopedLayerUi::~ScopedLayerUi() {
    g_ui = previous_;
}

} // namespace talma
