#pragma once

// Files on the test server's side, for the tests that run against a real
// server: what the client will fetch and what it has sent.

#include "peers/RealServers.h"

#include <fstream>
#include <iterator>
#include <string>

namespace orven::test {

// A file in the anonymous area's pub folder.
inline void putRemote(const peers::VsftpdServer& server, const std::string& name,
                      const std::string& bytes) {
    std::ofstream out(server.anonRoot() + "/pub/" + name, std::ios::binary);
    out << bytes;
}

// What arrived in the upload folder under name.
inline std::string readUploaded(const peers::VsftpdServer& server, const std::string& name) {
    std::ifstream in(server.uploadDir() + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace orven::test
