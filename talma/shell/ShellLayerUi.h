#pragma once

// The connection layers' questions and boxes as the program shows them: the
// platform's message boxes and prompts (which tests script), and the
// host-key question with its three answers.

#include "layers/LayerUi.h"

namespace talma {

class ShellLayerUi : public LayerUi {
public:
    void ShowMessage(std::string_view text, std::string_view caption, BoxOwner owner) override;
    // "Accept once", "Accept and save" and "Cancel" (the default, also Escape).
    HostKeyAnswer AskUnknownHostKey(const HostKeyQuestion& q) override;
    std::optional<std::string> AskSecret(const SecretRequest& r) override;
};

} // namespace talma
