#include "bot/BotWire.h"

#include <cstring>
#include <string_view>

namespace bot {

Datagram joinRequest(const char* name) {
    return wire::joinRequest(std::string_view(name, strnlen(name, kNameLength)));
}

Datagram keyEvent(char id, int key, bool down) { return wire::keyEvent(id, key, down); }

Datagram mouseEvent(char id, int32_t dx, int32_t dy) { return wire::mouseEvent(id, dx, dy); }

Datagram talk(char id, const char* text) {
    return wire::talk(id, std::string_view(text, strnlen(text, kTalkTextLength)));
}

Datagram keepAlive(char id) { return wire::keepAlive(id); }

Datagram leaveRequest(char id) { return wire::leaveRequest(id); }

Inbound decode(const char* bytes, int size) { return wire::decodeFromServer(bytes, size); }

}  // namespace bot
