#pragma once

// The texts the driver shows for socket error numbers ("[10061] Connection
// refused"); null for a number without one.

namespace talma {

const char* SocketErrorText(int code);

} // namespace talma
