ardour {
	["type"]    = "dsp",
	name        = "Plinka MIDI File Player",
	category    = "Utility",
	license     = "MIT",
	author      = "Plinka",
	description = [[Plays timed MIDI messages onto its track while the transport rolls, each at its own sample frame. The messages come from the text file plinka_midi.txt in the session folder, read when the player starts: one message a line, its session frame first and then its two or three bytes, in decimal, in time order.]]
}

-- The MIDI import of Ardour's editor is not reachable from a headless session
-- script, so this stands in for a MIDI region: it places every message at the
-- session frame the file gives it, as the region's playback would, and the
-- instrument after it sees them as any host event list. The list lives in
-- the session folder, so a saved session plays it again when loaded.

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

local frames = {}    -- session frame of each message, ascending
local messages = {}  -- the bytes of each message
local next_index = 1 -- first message not yet sent
local last_end = -1  -- session frame after the previous rolling cycle

function dsp_init (rate)
	local path = ARDOUR.LuaAPI.build_filename (Session:path (), "plinka_midi.txt")
	for line in ARDOUR.LuaAPI.file_get_contents (path):gmatch ("[^\n]+") do
		local fields = {}
		for n in line:gmatch ("%d+") do fields[#fields + 1] = math.tointeger (tonumber (n)) end
		if #fields >= 3 then
			frames[#frames + 1] = fields[1]
			messages[#messages + 1] = { table.unpack (fields, 2) }
		end
	end
end

-- Index of the first message at or after frame.
local function first_at (frame)
	local lo, hi = 1, #frames + 1
	while lo < hi do
		local mid = (lo + hi) // 2
		if frames[mid] < frame then lo = mid + 1 else hi = mid end
	end
	return lo
end

function dsp_run (_, _, n_samples)
	local out = 1
	for _, ev in ipairs (midiin) do
		midiout[out] = ev
		out = out + 1
	end
	if not Session:transport_rolling () then
		last_end = -1
		return
	end
	local start = Session:transport_sample ()
	if start ~= last_end then
		-- After a locate (or at the first rolling cycle) go on from the new
		-- position.
		next_index = first_at (start)
	end
	local stop = start + n_samples
	while next_index <= #frames and frames[next_index] < stop do
		midiout[out] = { time = frames[next_index] - start + 1, data = messages[next_index] }
		out = out + 1
		next_index = next_index + 1
	end
	last_end = stop
end
