/*
 * Keeps one view pointer per thread, starting at a shared view that does nothing, so transfer code
 * can use transferView() without a null test.
 */
#include "TransferView.h"

namespace orven {

namespace {

class QuietView : public TransferView {
public:
    void openTransferStatus(const std::string&, std::uint64_t) override {}
    void showByteCount(bool, std::int64_t) override {}
    void closeTransferStatus() override {}
    void yield() override {}
    void showTransferMode(char) override {}
    void transferErrorBox(const std::string&) override {}
    std::vector<std::string> selectedFiles(bool) override { return {}; }
    void addLocalFile(const std::string&) override {}
    void listLocalDirectory() override {}
    void refreshRemoteDirectory() override {}
    std::string remoteDirectory() override { return {}; }
};

// Holds no data, so all threads can share it.
QuietView g_quiet;
// Per thread: a worker of the transfer queue has none of the windows.
thread_local TransferView* g_view = &g_quiet;

} // namespace

TransferView& transferView() {
    return *g_view;
}

void setTransferView(TransferView* view) {
    // The view is not owned: restore the default before destroying it.
    g_view = view ? view : &g_quiet;
}

} // namespace orven
