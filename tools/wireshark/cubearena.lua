-- Wireshark dissector for the datagrams of cubearena-server, in both directions.
--
-- Load it for one run:  tshark -X lua_script:tools/wireshark/cubearena.lua -r session.pcap
-- or install it: copy this file into the personal Lua plugins folder (Wireshark shows it
-- under Help > About Wireshark > Folders; on Linux ~/.local/lib/wireshark/plugins/).
-- It decodes the UDP port of the preference cubearena.port (12345 by default; tshark:
-- -o cubearena.port:27960) and any port given with Decode As (tshark:
-- -d udp.port==27960,cubearena). docs/protocol.md describes every record; the server's
-- own codec, src/game/Wire.h with the records of src/core/Messages.h, is what it follows.
--
-- A datagram goes from the server when it leaves the server's port, to the server when it
-- arrives there: 'j' is a join request one way and the 532-byte receipt the other, and
-- 't' is talk both ways. Every field is little-endian; the server reads a short datagram
-- as if the rest were zero, so short client datagrams are decoded that way and flagged.

-- Installed as a plugin and given with -X lua_script: as well, the file runs twice in
-- one Lua state, each run with globals of its own; package.loaded is the state's, so the
-- second run finds the protocol registered and leaves it at that.
if package.loaded.cubearena_dissector then return end
package.loaded.cubearena_dissector = true

local proto = Proto("cubearena", "cubearena game server")

local DEFAULT_PORT = 12345
local CAPACITY = 512       -- the server reads no more of a datagram than this
local NAME_LENGTH = 11     -- the server keeps this much of a name
local NAME_FIELD = 12      -- a world-state slot's name: 11 characters and a NUL
local TEXT_FIELD = 30      -- a talk line: 29 characters and a NUL
local RECEIPT_SIZE = 532
local RECEIPT_ADDRESS_LENGTH = 16
local UPDATE_SIZE = 244
local SLOT_OFFSET = 4
local SLOT_SIZE = 60
local SLOTS = 4
-- Where each field of a world-state slot sits within the slot.
local SLOT = { rotation = 0, position = 16, direction = 28, name = 40, points = 52,
               shooting = 56, id = 57, padding = 58 }
local RECEIPT_ADDRESS = 512       -- 16 bytes, all zero
local RECEIPT_ADDRESS_LENGTH_AT = 528
local SERVER_SPEAKER = 0x73  -- 's'
-- The always-answering services answer from ports below this; clients never send from them.
local PRIVILEGED_PORTS = 1024

local key_names = {
    [0] = "strafe minus", [1] = "strafe plus", [2] = "backward",
    [3] = "forward", [4] = "jump", [5] = "shoot",
}

local f = {
    from_server = ProtoField.bool("cubearena.from_server", "From the server"),
    kind = ProtoField.char("cubearena.kind", "Kind"),
    record = ProtoField.string("cubearena.record", "Record"),
    player = ProtoField.char("cubearena.player", "Player"),
    name = ProtoField.string("cubearena.name", "Name"),
    key = ProtoField.int8("cubearena.key", "Key", base.DEC, key_names),
    pressed = ProtoField.uint8("cubearena.pressed", "Pressed", base.DEC),
    dx = ProtoField.int32("cubearena.dx", "Horizontal mouse delta", base.DEC),
    dy = ProtoField.int32("cubearena.dy", "Vertical mouse delta", base.DEC),
    speaker = ProtoField.char("cubearena.speaker", "Speaker"),
    text = ProtoField.string("cubearena.text", "Text"),
    address = ProtoField.bytes("cubearena.receipt.address", "Address"),
    address_length = ProtoField.int32("cubearena.receipt.address_length", "Address length",
                                      base.DEC),
    players = ProtoField.uint8("cubearena.players", "Players", base.DEC),
    slot = ProtoField.uint8("cubearena.slot", "Slot", base.DEC),
    slot_id = ProtoField.char("cubearena.slot.id", "Id"),
    slot_name = ProtoField.string("cubearena.slot.name", "Name"),
    points = ProtoField.int32("cubearena.slot.points", "Points", base.DEC),
    shooting = ProtoField.uint8("cubearena.slot.shooting", "Shooting", base.DEC),
    padding = ProtoField.bytes("cubearena.padding", "Padding"),
    trailing = ProtoField.bytes("cubearena.trailing", "Trailing bytes"),
    payload = ProtoField.bytes("cubearena.payload", "Payload"),
}
-- A slot's three vectors, each a run of floats at its offset within the slot.
local function vector(name, offset, components)
    local v = { offset = offset, fields = {} }
    for i, c in ipairs(components) do
        local label = name:sub(1, 1):upper() .. name:sub(2) .. " " .. c
        v.fields[i] = ProtoField.float("cubearena.slot." .. name .. "." .. c, label)
    end
    return v
end
local slot_vectors = {
    vector("position", SLOT.position, { "x", "y", "z" }),
    vector("rotation", SLOT.rotation, { "x", "y", "z", "w" }),
    vector("direction", SLOT.direction, { "x", "y", "z" }),
}

local field_list = {}
for _, field in pairs(f) do field_list[#field_list + 1] = field end
for _, v in ipairs(slot_vectors) do
    for _, field in ipairs(v.fields) do field_list[#field_list + 1] = field end
end
proto.fields = field_list

local MALFORMED, PROTOCOL = expert.group.MALFORMED, expert.group.PROTOCOL
local ERROR, WARN, NOTE = expert.severity.ERROR, expert.severity.WARN, expert.severity.NOTE
local e = {
    short = ProtoExpert.new("cubearena.short", "Shorter than its record", MALFORMED, ERROR),
    long = ProtoExpert.new("cubearena.long", "Longer than its record", MALFORMED, WARN),
    unknown_kind = ProtoExpert.new("cubearena.unknown_kind", "Unknown kind", MALFORMED, WARN),
    no_nul = ProtoExpert.new("cubearena.no_nul", "Text without its NUL", MALFORMED, WARN),
    padding = ProtoExpert.new("cubearena.nonzero_padding", "Nonzero padding", MALFORMED, WARN),
    trailing = ProtoExpert.new("cubearena.trailing", "Bytes the server ignores", PROTOCOL, NOTE),
    cut = ProtoExpert.new("cubearena.cut", "The server keeps only a part", PROTOCOL, NOTE),
    key = ProtoExpert.new("cubearena.bad_key", "Key code that changes nothing", PROTOCOL, NOTE),
    receipt_copy = ProtoExpert.new("cubearena.receipt_copy", "A copy of a receipt", PROTOCOL, NOTE),
    privileged = ProtoExpert.new("cubearena.privileged_port", "From a port below 1024", PROTOCOL,
                                 NOTE),
    both_ends = ProtoExpert.new("cubearena.both_ends", "Both ends on the server port", PROTOCOL,
                                NOTE),
}
proto.experts = { e.short, e.long, e.unknown_kind, e.no_nul, e.padding, e.trailing, e.cut,
                  e.key, e.receipt_copy, e.privileged, e.both_ends }

proto.prefs.port = Pref.uint("UDP port", DEFAULT_PORT, "The UDP port the server listens on")

-- Reading -------------------------------------------------------------------------------

-- One datagram being decoded: the buffer, its length, the tree and what the Info column
-- will say.
local function new_state(tvb, tree)
    return { tvb = tvb, len = tvb:len(), tree = tree, problems = {} }
end

local function has(s, offset, size)
    return offset + size <= s.len
end

-- The server's view: bytes beyond the datagram read as zero.
local function byte_at(s, offset)
    if offset < s.len then return s.tvb(offset, 1):uint() end
    return 0
end

local function int8_at(s, offset)
    local b = byte_at(s, offset)
    if b >= 128 then return b - 256 end
    return b
end

local function int32_at(s, offset)
    local v = byte_at(s, offset) + byte_at(s, offset + 1) * 0x100 +
              byte_at(s, offset + 2) * 0x10000 + byte_at(s, offset + 3) * 0x1000000
    if v >= 0x80000000 then v = v - 0x100000000 end
    return v
end

-- Bytes as a printable string: control and non-ASCII bytes as \xNN, as the server's
-- console shows names.
local function escaped(raw)
    return (raw:gsub("[%c\128-\255]", function(c)
        return string.format("\\x%02x", c:byte())
    end))
end

local function raw_at(s, offset, size)
    if size <= 0 then return "" end
    return s.tvb:raw(offset, size)
end

-- Where the NUL-terminated text at offset ends within `limit` bytes (or the datagram).
local function text_length(s, offset, limit)
    local stop = math.min(offset + limit, s.len)
    for i = offset, stop - 1 do
        if s.tvb(i, 1):uint() == 0 then return i - offset, true end
    end
    return math.max(stop - offset, 0), false
end

local function all_zero(s, offset, size)
    local stop = math.min(offset + size, s.len)
    for i = offset, stop - 1 do
        if s.tvb(i, 1):uint() ~= 0 then return false end
    end
    return true
end

local function flag(s, item, expert_field, text, tag)
    item:add_proto_expert_info(expert_field, text)
    if tag ~= nil then s.problems[#s.problems + 1] = tag end
end

-- A little-endian field, if the datagram holds all of it.
local function add(s, tree, field, offset, size)
    if not has(s, offset, size) then return nil end
    return tree:add_le(field, s.tvb(offset, size))
end

local function char_of(byte)
    if byte >= 0x21 and byte <= 0x7e then return string.char(byte) end
    return string.format("\\x%02x", byte)
end

-- Bytes that must be zero: shown, and flagged when they are not.
local function add_padding(s, tree, offset, size, what)
    local available = math.min(size, s.len - offset)
    if available <= 0 then return end
    local item = tree:add(f.padding, s.tvb(offset, available))
    if not all_zero(s, offset, available) then
        flag(s, item, e.padding, "Nonzero padding: " .. what .. " must be zero", "nonzero padding")
    end
end

-- A string field of `length` bytes at offset, shown escaped; an empty one is generated.
local function add_string(s, tree, field, offset, length)
    local text = escaped(raw_at(s, offset, length))
    if length > 0 then return tree:add(field, s.tvb(offset, length), text), text end
    local item = tree:add(field, text)
    item:set_generated()
    return item, text
end

-- A NUL-terminated text in a field of `size` bytes; returns the text (escaped).
local function add_text(s, tree, field, offset, size, what)
    local length, terminated = text_length(s, offset, size)
    local item, text = add_string(s, tree, field, offset, length)
    if not terminated and has(s, offset, size) then
        flag(s, item, e.no_nul, what .. " without its NUL in " .. size .. " bytes", "no NUL")
    elseif terminated then
        add_padding(s, tree, offset + length + 1, size - length - 1, "the bytes after the NUL")
    end
    return text, length
end

-- The datagram is shorter than its record of `size` bytes.
local function check_short(s, item, size, reads_as_zero)
    if s.len >= size then return end
    local text = "Short: " .. s.len .. " of " .. size .. " bytes"
    if reads_as_zero then text = text .. "; the server reads the rest as zero" end
    flag(s, item, e.short, text, "short")
end

-- Client to server ----------------------------------------------------------------------

local function identifier(s, tree)
    add(s, tree, f.player, 1, 1)
    return char_of(byte_at(s, 1))
end

-- Bytes after a client record are never read; show them, and note them unless zero.
local function client_trailing(s, tree, size)
    local stop = math.min(s.len, CAPACITY)
    if stop <= size then return end
    local item = tree:add(f.trailing, s.tvb(size, stop - size))
    if not all_zero(s, size, stop - size) then
        flag(s, item, e.trailing, (stop - size) .. " bytes after the record, ignored by the server")
    end
end

local function is_receipt(s)
    if s.len ~= RECEIPT_SIZE or byte_at(s, 0) ~= 0x6a then return false end
    if not all_zero(s, 1, RECEIPT_ADDRESS_LENGTH_AT - 1) then return false end
    return int32_at(s, RECEIPT_ADDRESS_LENGTH_AT) == RECEIPT_ADDRESS_LENGTH
end

local client = {}

client[0x6a] = { record = "Join request", size = 1, dissect = function(s, tree)
    local length, terminated = text_length(s, 1, math.min(s.len, CAPACITY) - 1)
    local item, name = add_string(s, tree, f.name, 1, length)
    if not terminated then
        flag(s, item, e.no_nul,
             "Name without its NUL; the server reads the zeros after the datagram as its end",
             "no NUL")
    end
    if length > NAME_LENGTH then
        flag(s, item, e.cut, "Name of " .. length ..
             " characters; the server keeps the first 11: " .. escaped(raw_at(s, 1, NAME_LENGTH)))
    end
    if is_receipt(s) then
        flag(s, tree, e.receipt_copy, "Byte for byte a receipt: another server's answer, " ..
             "neither answered nor handled; a player at its address and port is dropped",
             "receipt copy")
    end
    client_trailing(s, tree, 1 + length + (terminated and 1 or 0))
    return 'Join request "' .. name .. '"'
end }

client[0x6b] = { record = "Key event", size = 4, dissect = function(s, tree)
    local id = identifier(s, tree)
    local code = int8_at(s, 2)
    local item = add(s, tree, f.key, 2, 1)
    if item ~= nil and key_names[code] == nil then
        flag(s, item, e.key, "Key code " .. code .. " changes no key (0 to 5 do)")
    end
    local state = byte_at(s, 3) ~= 0 and "pressed" or "released"
    local pressed = add(s, tree, f.pressed, 3, 1)
    if pressed ~= nil then pressed:append_text(" (" .. state .. ")") end
    return "Key " .. id .. ": " .. (key_names[code] or ("code " .. code)) .. " " .. state
end }

client[0x6d] = { record = "Mouse event", size = 12, dissect = function(s, tree)
    local id = identifier(s, tree)
    add_padding(s, tree, 2, 2, "bytes 2-3")
    add(s, tree, f.dx, 4, 4)
    add(s, tree, f.dy, 8, 4)
    return "Mouse " .. id .. ": dx " .. int32_at(s, 4) .. ", dy " .. int32_at(s, 8)
end }

client[0x74] = { record = "Talk", size = 32, dissect = function(s, tree)
    local id = char_of(byte_at(s, 1))
    add(s, tree, f.speaker, 1, 1)
    local text = add_text(s, tree, f.text, 2, TEXT_FIELD, "Text")
    return "Talk " .. id .. ": " .. text
end }

client[0x78] = { record = "Keep-alive", size = 2, dissect = function(s, tree)
    return "Keep-alive " .. identifier(s, tree)
end }

client[0x64] = { record = "Leave request", size = 2, dissect = function(s, tree)
    return "Leave request " .. identifier(s, tree)
end }

-- Server to client ----------------------------------------------------------------------

local function add_slot(s, tree, index)
    local base = SLOT_OFFSET + index * SLOT_SIZE
    if not has(s, base, 1) then return nil end
    local id = byte_at(s, base + SLOT.id)
    local slot = tree:add(f.slot, s.tvb(base, math.min(SLOT_SIZE, s.len - base)), index)
    add(s, slot, f.slot_id, base + SLOT.id, 1)
    if id == 0 then
        slot:set_text("Slot " .. index .. ": empty")
        return nil
    end
    local name = add_text(s, slot, f.slot_name, base + SLOT.name, NAME_FIELD, "Name")
    for _, v in ipairs(slot_vectors) do
        for i, field in ipairs(v.fields) do
            add(s, slot, field, base + v.offset + 4 * (i - 1), 4)
        end
    end
    add(s, slot, f.points, base + SLOT.points, 4)
    add(s, slot, f.shooting, base + SLOT.shooting, 1)
    add_padding(s, slot, base + SLOT.padding, 2, "bytes 58-59 of a slot")
    local summary = char_of(id) .. " " .. name .. " " .. int32_at(s, base + SLOT.points) .. " pts"
    if byte_at(s, base + SLOT.shooting) ~= 0 then summary = summary .. " shooting" end
    slot:set_text("Slot " .. index .. ": player " .. summary)
    return summary
end

local server = {}

server[0x6a] = { record = "Receipt", size = RECEIPT_SIZE, dissect = function(s, tree)
    add_padding(s, tree, 1, RECEIPT_ADDRESS - 1, "the data bytes after the kind")
    local address = add(s, tree, f.address, RECEIPT_ADDRESS, 16)
    if address ~= nil and not all_zero(s, RECEIPT_ADDRESS, 16) then
        flag(s, address, e.padding, "Nonzero padding: the address must be zero", "nonzero padding")
    end
    add(s, tree, f.address_length, RECEIPT_ADDRESS_LENGTH_AT, 4)
    return "Receipt"
end }

server[0x73] = { record = "Id assignment", size = 2, dissect = function(s, tree)
    return "Id assignment: player " .. identifier(s, tree)
end }

server[0x66] = { record = "Game full", size = 1, dissect = function()
    return "Game full"
end }

server[0x74] = { record = "Talk", size = 32, dissect = function(s, tree)
    local speaker = byte_at(s, 1)
    local item = add(s, tree, f.speaker, 1, 1)
    if item ~= nil then
        item:append_text(speaker == SERVER_SPEAKER and " (the server)" or " (a player)")
    end
    local text = add_text(s, tree, f.text, 2, TEXT_FIELD, "Text")
    if speaker == SERVER_SPEAKER then return "Announcement: " .. text end
    return "Chat " .. char_of(speaker) .. ": " .. text
end }

server[0x75] = { record = "World state", size = UPDATE_SIZE, dissect = function(s, tree)
    add_padding(s, tree, 1, 3, "bytes 1-3")
    local summaries = {}
    for index = 0, SLOTS - 1 do
        local summary = add_slot(s, tree, index)
        if summary ~= nil then summaries[#summaries + 1] = summary end
    end
    local count = tree:add(f.players, #summaries)
    count:set_generated()
    local info = "World state, " .. #summaries .. (#summaries == 1 and " player" or " players")
    if #summaries > 0 then info = info .. ": " .. table.concat(summaries, ", ") end
    return info
end }

-- The dissector ----------------------------------------------------------------------------

local registered_port = nil

-- The server's port for this datagram: the one its table entry matched (the preference or
-- a Decode As entry), else the preference.
local function server_port(pinfo)
    local matched = pinfo.match_uint
    if matched ~= nil and matched ~= 0 then return matched end
    return proto.prefs.port
end

-- Both ends on the server's port (one server to itself, or two servers): a datagram of a
-- server record's exact size is taken for one.
local function looks_like_server_record(s)
    local record = server[byte_at(s, 0)]
    return record ~= nil and s.len == record.size
end

-- Whether the datagram goes from the server, told by which end sits on the server's port.
local function from_server_side(s, pinfo)
    local port = server_port(pinfo)
    if pinfo.src_port == port and pinfo.dst_port ~= port then return true end
    if pinfo.dst_port == port and pinfo.src_port ~= port then return false end
    local from_server = looks_like_server_record(s)
    flag(s, s.tree, e.both_ends, "Both ends on port " .. port .. "; taken as " ..
         (from_server and "from the server by its size" or "to the server"))
    return from_server
end

-- The record's fields and experts; returns the Info summary.
local function dissect_record(s, from_server)
    local root = s.tree
    local kind = byte_at(s, 0)
    local record = (from_server and server or client)[kind]
    local kind_item = root:add(f.kind, s.tvb(0, 1))
    if record == nil then
        flag(s, kind_item, e.unknown_kind, "Unknown kind 0x" .. string.format("%02x", kind) ..
             (from_server and "" or "; the server ignores it and sends no receipt"), "unknown kind")
        if s.len > 1 then root:add(f.payload, s.tvb(1)) end
        return "Unknown kind '" .. char_of(kind) .. "', " .. s.len .. " bytes"
    end
    root:add(f.record, record.record):set_generated()
    root:append_text(", " .. record.record)
    check_short(s, kind_item, record.size, not from_server)
    local info = record.dissect(s, root)
    if from_server and s.len > record.size then
        local extra = root:add(f.trailing, s.tvb(record.size))
        flag(s, extra, e.long, "Long: " .. s.len .. " bytes, a " .. record.record .. " has " ..
             record.size, "long")
    elseif not from_server and record.size > 1 then
        client_trailing(s, root, record.size)
    end
    return info
end

-- The server sends a sender's several receipts as one segmented send; captured on the
-- sending host before the segments are split (as on loopback), they are one datagram of
-- back-to-back receipts.
local function receipt_count(s)
    if s.len <= RECEIPT_SIZE or s.len % RECEIPT_SIZE ~= 0 then return 0 end
    for offset = 0, s.len - 1, RECEIPT_SIZE do
        if byte_at(s, offset) ~= 0x6a then return 0 end
    end
    return math.floor(s.len / RECEIPT_SIZE)
end

-- Each receipt decoded as a datagram of its own; returns the Info summary.
local function dissect_receipts(s, count)
    for index = 1, count do
        local range = s.tvb((index - 1) * RECEIPT_SIZE, RECEIPT_SIZE)
        local part = new_state(range:tvb(), s.tree:add(range, "Receipt " .. index .. " of " .. count))
        dissect_record(part, true)
        for _, problem in ipairs(part.problems) do s.problems[#s.problems + 1] = problem end
    end
    return count .. " receipts, one segmented send"
end

-- UDP hands over no empty datagram, so there is always a kind byte.
function proto.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "CUBEARENA"
    local s = new_state(tvb, tree:add(proto, tvb()))
    local from_server = from_server_side(s, pinfo)
    s.tree:add(f.from_server, from_server):set_generated()
    local receipts = from_server and receipt_count(s) or 0
    local info
    if receipts > 0 then
        info = dissect_receipts(s, receipts)
    else
        info = dissect_record(s, from_server)
    end
    if not from_server and pinfo.src_port < PRIVILEGED_PORTS then
        flag(s, s.tree, e.privileged, "From port " .. pinfo.src_port ..
             ": the server neither answers nor handles a datagram from a port below 1024",
             "privileged port")
    end
    if not from_server and s.len > CAPACITY then
        flag(s, s.tree, e.cut, s.len .. " bytes; the server reads only the first " .. CAPACITY)
    end
    if #s.problems > 0 then info = info .. " [" .. table.concat(s.problems, ", ") .. "]" end
    pinfo.cols.info:set(info)
    return s.len
end

local function register_port()
    local udp = DissectorTable.get("udp.port")
    if registered_port ~= nil then udp:remove(registered_port, proto) end
    registered_port = proto.prefs.port
    if registered_port ~= 0 then udp:add(registered_port, proto) end
end

function proto.prefs_changed()
    if registered_port ~= proto.prefs.port then register_port() end
end

register_port()
DissectorTable.get("udp.port"):add_for_decode_as(proto)
