#pragma once

// Whole records as bytes, and datagrams written field by field at their offsets in
// little-endian order, so a test states the wire layout independently of the structs
// it checks.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<uint8_t>;

template <class Record>
Bytes bytesOf(const Record& record) {
    Bytes bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

inline void putBytes(Bytes& bytes, size_t offset, std::initializer_list<uint8_t> values) {
    for (uint8_t value : values) {
        bytes.at(offset++) = value;
    }
}

inline void putInt32(Bytes& bytes, size_t offset, int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<uint8_t>(bits >> (8 * i));
    }
}

inline void putFloat(Bytes& bytes, size_t offset, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    putInt32(bytes, offset, static_cast<int32_t>(bits));
}

inline void putText(Bytes& bytes, size_t offset, const char* text) {
    for (; *text != '\0'; ++text) {
        bytes.at(offset++) = static_cast<uint8_t>(*text);
    }
}
