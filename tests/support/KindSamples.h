#pragma once

// One datagram of each row of the wire's table of kinds, written by the shared codec, so
// that a test can hold a decoder, the verdict, the bot or the dissector to every row.

#include <cctype>
#include <string>

#include "game/Wire.h"
#include "game/WireKinds.h"
#include "support/Datagrams.h"

// A datagram of the row's kind at the row's size (a join request with an empty name).
inline Bytes sampleOf(const wire::Kind& kind) {
    if (kind.direction == wire::Direction::toServer) {
        switch (kind.event) {
            case wire::Event::join: return joinRequest("");
            case wire::Event::key: return keyEvent('1', 3, true);
            case wire::Event::mouse: return mouseEvent('1', -7, 9);
            case wire::Event::talk: return talk('1', "hi");
            case wire::Event::keepAlive: return keepAlive('1');
            case wire::Event::leave: return leaveRequest('1');
            case wire::Event::other: break;
        }
        return {};
    }
    switch (kind.reply) {
        case wire::Reply::Receipt: return receiptBytes();
        case wire::Reply::IdAssignment: return bytesOf(wire::idAssignment('1'));
        case wire::Reply::GameFull: return bytesOf(wire::gameFull());
        case wire::Reply::Talk: return bytesOf(wire::announcement("hi"));
        case wire::Reply::Update: return bytesOf(wire::worldState(UpdateMessage()));
        case wire::Reply::Unknown: break;
    }
    return {};
}

inline std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// How a test names a row in its messages: "to the server: key event".
inline std::string rowName(const wire::Kind& kind) {
    return std::string(kind.direction == wire::Direction::toServer ? "to the server: "
                                                                   : "from the server: ") +
           std::string(kind.name);
}
