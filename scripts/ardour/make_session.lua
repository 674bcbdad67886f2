-- Makes the Ardour session in which Plinka plays a Standard MIDI File.
-- Run by Ardour's Lua session tool:
--   ardour7-lua make_session.lua SESSION_DIR MIDI_FILE RATE BLOCK FORMAT
-- Creates the session "plinka" in SESSION_DIR at RATE with the dummy audio
-- backend running BLOCK-frame cycles, and in it a MIDI track with two
-- processors: the MIDI file player (midi_file_player.lua, which must be in
-- Ardour's user scripts folder) and Plinka in FORMAT: "lxvst" is the VST 2.4
-- module, found by its unique ID among the scanned LXVST modules; "lv2" the
-- LV2 plug-in, found by its URI among the bundles Ardour sees through
-- LV2_PATH. The file's channel messages go to plinka_midi.txt in the session
-- folder, where the player reads them. Saves the session and exits;
-- export_session.lua renders it. Exits non-zero with a message on any
-- failure.

io.stdout:setvbuf ("line")

-- How Ardour knows Plinka in each format: the VST 2.4 unique ID (Z, Z, 1, 5)
-- or the LV2 URI.
local PLINKA = {
	lxvst = { type = ARDOUR.PluginType.LXVST, id = tostring (0x5A5A3135), where = "the scanned LXVST modules" },
	lv2 = { type = ARDOUR.PluginType.LV2, id = "urn:plinka:plinka", where = "the LV2 plug-ins in LV2_PATH" },
}
local PLAYER = "Plinka MIDI File Player"

-- Ends the run at once: the session stays open, as closing it with its
-- objects still referenced from here would only risk a crash on the way out.
local function fail (message)
	io.stderr:write ("ardour session: " .. message .. "\n")
	os.exit (1)
end

if #arg ~= 5 then fail ("usage: make_session.lua SESSION_DIR MIDI_FILE RATE BLOCK lxvst|lv2") end
local session_dir, midi_path = arg[1], arg[2]
local rate, block = math.tointeger (tonumber (arg[3])), math.tointeger (tonumber (arg[4]))
if not rate or not block or rate <= 0 or block <= 0 then fail ("RATE and BLOCK must be positive integers") end
local wanted = PLINKA[arg[5]]
if not wanted then fail ("FORMAT must be lxvst or lv2, not " .. arg[5]) end

---------------------------------------------------------------------------
-- Standard MIDI File reader: the channel messages of every track, merged in
-- time order, each with its sample frame from the file's tempo map.

local function read_midi (path)
	local f = io.open (path, "rb")
	if not f then fail ("cannot open " .. path) end
	local data = f:read ("a")
	f:close ()

	local pos = 1
	local function need (n, what)
		if pos + n - 1 > #data then fail (path .. ": truncated " .. what) end
	end
	local function u8 () need (1, "event"); local b = data:byte (pos); pos = pos + 1; return b end
	local function u16 () need (2, "header"); local v = string.unpack (">I2", data, pos); pos = pos + 2; return v end
	local function u32 () need (4, "header"); local v = string.unpack (">I4", data, pos); pos = pos + 4; return v end
	local function vlq ()
		local v = 0
		for _ = 1, 4 do
			local b = u8 ()
			v = (v << 7) | (b & 0x7F)
			if b < 0x80 then return v end
		end
		fail (path .. ": variable-length number longer than four bytes")
	end

	if data:sub (1, 4) ~= "MThd" then fail (path .. ": not a Standard MIDI File") end
	pos = 5
	local header_length = u32 ()
	if header_length < 6 then fail (path .. ": short header") end
	local format, tracks, division = u16 (), u16 (), u16 ()
	pos = 9 + header_length
	if format > 1 then fail (path .. ": format " .. format .. " is not played") end

	-- Seconds per tick: either from tempo (ticks per quarter note) or fixed
	-- by the time code division.
	local ticks_per_quarter, seconds_per_tick_fixed
	if division & 0x8000 ~= 0 then
		local fps = 256 - (division >> 8)
		seconds_per_tick_fixed = 1.0 / (fps * (division & 0xFF))
	else
		ticks_per_quarter = division
		if ticks_per_quarter == 0 then fail (path .. ": division 0") end
	end

	local tempos = {}   -- { tick, microseconds per quarter }
	local events = {}   -- { tick, track, order, bytes }
	for track = 1, tracks do
		need (8, "track header")
		local id = data:sub (pos, pos + 3)
		pos = pos + 4
		local length = u32 ()
		local stop = pos + length
		if stop - 1 > #data then fail (path .. ": truncated track " .. track) end
		if id == "MTrk" then
			local tick, running = 0, nil
			while pos < stop do
				tick = tick + vlq ()
				local status = u8 ()
				if status < 0x80 then
					if not running then fail (path .. ": data byte without status in track " .. track) end
					pos = pos - 1
					status = running
				end
				if status == 0xFF then
					local kind = u8 ()
					local n = vlq ()
					need (n, "meta event")
					if kind == 0x51 and n == 3 then
						tempos[#tempos + 1] = { tick, string.unpack (">I3", data, pos) }
					end
					pos = pos + n
					running = nil
					-- Anything after the end of the track is not part of it.
					if kind == 0x2F then pos = stop end
				elseif status == 0xF0 or status == 0xF7 then
					local n = vlq ()
					need (n, "system exclusive event")
					pos = pos + n
					running = nil
				elseif status >= 0xF0 then
					fail (path .. ": system message " .. status .. " in track " .. track)
				else
					running = status
					local kind = status & 0xF0
					local bytes = { status, u8 () & 0x7F }
					if kind ~= 0xC0 and kind ~= 0xD0 then bytes[3] = u8 () & 0x7F end
					-- A note-on of velocity 0 is a note-off by the MIDI rules (files
					-- spell most note-offs so, for running status); a sequencer's
					-- imported region plays it as one, with the release velocity
					-- MIDI assumes when none is given.
					if kind == 0x90 and bytes[3] == 0 then
						bytes = { 0x80 | (status & 0x0F), bytes[2], 64 }
					end
					events[#events + 1] = { tick, track, #events, bytes }
				end
			end
			if pos ~= stop then fail (path .. ": event runs past the end of track " .. track) end
		end
		pos = stop
	end

	table.sort (events, function (a, b)
		if a[1] ~= b[1] then return a[1] < b[1] end
		if a[2] ~= b[2] then return a[2] < b[2] end
		return a[3] < b[3]
	end)
	table.sort (tempos, function (a, b) return a[1] < b[1] end)

	-- Seconds at a tick, walking the tempo changes before it.
	local function seconds_at (tick)
		if seconds_per_tick_fixed then return tick * seconds_per_tick_fixed end
		local seconds, from, tempo = 0.0, 0, 500000
		for _, t in ipairs (tempos) do
			if t[1] >= tick then break end
			seconds = seconds + (t[1] - from) * tempo / (ticks_per_quarter * 1e6)
			from, tempo = t[1], t[2]
		end
		return seconds + (tick - from) * tempo / (ticks_per_quarter * 1e6)
	end

	local list = {}
	for _, e in ipairs (events) do
		list[#list + 1] = { frame = math.floor (seconds_at (e[1]) * rate + 0.5), bytes = e[4] }
	end
	return list
end

local list = read_midi (midi_path)
if #list == 0 then fail (midi_path .. ": no channel messages") end
print (string.format ("ardour session: %d MIDI messages, the last at frame %d", #list, list[#list].frame))

---------------------------------------------------------------------------
-- The session.

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if not backend or backend:isnil () then fail ("Ardour's dummy audio backend is missing") end
AudioEngine:set_sample_rate (rate)
AudioEngine:set_buffer_size (block)

-- Every reference to the session's objects lives in this function's locals:
-- they must be gone before the session is closed, or Lua's collector would
-- free tracks and ports after the session that owned them.
local function make ()
	local session = create_session (session_dir, "plinka", rate)
	if not session then fail ("cannot create a session in " .. session_dir) end

	-- The player reads the list when it starts, so the list comes first.
	local file = io.open (ARDOUR.LuaAPI.build_filename (session:path (), "plinka_midi.txt"), "w")
	if not file then fail ("cannot write the MIDI list into " .. session:path ()) end
	for _, m in ipairs (list) do file:write (m.frame, " ", table.concat (m.bytes, " "), "\n") end
	if not file:close () then fail ("cannot write the MIDI list into " .. session:path ()) end

	local plinka
	for info in ARDOUR.LuaAPI.list_plugins ():iter () do
		if info.type == wanted.type and info.unique_id == wanted.id then plinka = info end
	end
	if not plinka then fail ("Ardour did not find Plinka (" .. wanted.id .. ") among " .. wanted.where) end
	-- Ardour keeps no path for an LV2 plug-in: LV2_PATH says where it is.
	local from = plinka.path
	if wanted.type == ARDOUR.PluginType.LV2 then from = "LV2_PATH " .. (os.getenv ("LV2_PATH") or "(not set)") end
	print (string.format ("ardour session: instrument %s (%s, %s) from %s", plinka.name, arg[5], wanted.id, from))

	-- The track is made empty and its processors added after, the way a user
	-- adds plug-ins to a track.
	local tracks = session:new_midi_track (
		ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		true, ARDOUR.PluginInfo (), nil, nil, 1, "Plinka", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true, false)
	if tracks:size () ~= 1 then fail ("cannot add a MIDI track") end
	local track = tracks:front ()

	local instrument = ARDOUR.LuaAPI.new_plugin (session, wanted.id, wanted.type, "")
	if instrument:isnil () then fail ("Ardour could not load Plinka (" .. wanted.id .. ")") end
	if track:add_processor_by_index (instrument, 0, nil, true) ~= 0 or track:the_instrument ():isnil () then
		fail ("cannot add Plinka to the MIDI track")
	end
	local player = ARDOUR.LuaAPI.new_luaproc (session, PLAYER)
	if player:isnil () then fail ("cannot create the '" .. PLAYER .. "' processor") end
	if track:add_processor_by_index (player, 0, nil, true) ~= 0 then fail ("cannot put the player before Plinka") end

	if session:save_state ("", false, false, false, false, false) ~= 0 then fail ("cannot save the session") end
end

make ()
collectgarbage ()
collectgarbage ()
close_session ()
print ("ardour session: saved in " .. session_dir)
