-- Renders the session that make_session.lua made: loads it with the dummy
-- audio backend at RATE in BLOCK-frame cycles and exports the master bus from
-- the start to TAIL seconds after the last MIDI message to OUT_DIR/OUT_NAME.wav
-- as 32-bit float WAV, with the export preset plinka_check.preset (which must
-- be in Ardour's user export folder). Run by Ardour's Lua session tool:
--   ardour7-lua export_session.lua SESSION_DIR OUT_DIR OUT_NAME RATE BLOCK TAIL
-- Exits non-zero with a message on any failure.

io.stdout:setvbuf ("line")

local EXPORT_PRESET = "5d2a4c1e-7f36-4b8e-9a0c-3c1b7e52d9f4" -- plinka_check.preset

-- Ends the run at once: see make_session.lua.
local function fail (message)
	io.stderr:write ("ardour export: " .. message .. "\n")
	os.exit (1)
end

if #arg ~= 6 then fail ("usage: export_session.lua SESSION_DIR OUT_DIR OUT_NAME RATE BLOCK TAIL") end
local session_dir, out_dir, out_name = arg[1], arg[2], arg[3]
local rate, block, tail = math.tointeger (tonumber (arg[4])), math.tointeger (tonumber (arg[5])), tonumber (arg[6])
if not rate or not block or not tail or rate <= 0 or block <= 0 or tail < 0 then
	fail ("RATE and BLOCK must be positive integers, TAIL a number of seconds")
end

-- The render ends the tail after the last message the player plays.
local last
for line in io.lines (session_dir .. "/plinka_midi.txt") do last = math.tointeger (tonumber (line:match ("^%d+"))) end
if not last then fail ("no MIDI messages in " .. session_dir .. "/plinka_midi.txt") end
local frames = last + math.floor (tail * rate + 0.5)

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if not backend or backend:isnil () then fail ("Ardour's dummy audio backend is missing") end
AudioEngine:set_sample_rate (rate)
AudioEngine:set_buffer_size (block)

-- As in make_session.lua, the session's objects are referenced only from
-- this function's locals.
local function export ()
	local session = load_session (session_dir, "plinka")
	if not session then fail ("cannot load the session in " .. session_dir) end
	if session:nominal_sample_rate () ~= rate or session:get_block_size () ~= block then
		fail (string.format ("the engine runs at %d Hz in %d-frame cycles, not %d Hz in %d",
			session:nominal_sample_rate (), session:get_block_size (), rate, block))
	end
	local track = session:route_by_name ("Plinka")
	if track:isnil () or track:the_instrument ():isnil () then fail ("the session has no Plinka track") end

	local export = session:simple_export ()
	if not export:set_preset (EXPORT_PRESET) then fail ("Ardour did not find the export preset " .. EXPORT_PRESET) end
	export:set_name (out_name)
	export:set_folder (out_dir)
	export:set_range (0, frames)
	if not export:check_outputs () then fail ("the master bus has no outputs to export") end
	print (string.format ("ardour export: frames 0 to %d at %d Hz in %d-frame cycles", frames, rate, block))
	if not export:run_export () then fail ("the export failed") end
end

export ()
collectgarbage ()
collectgarbage ()
close_session ()
print ("ardour export: done")
