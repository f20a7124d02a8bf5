-- Fifth Ardour process: a new session, the transport stopped, in which Ardour changes values itself
-- and does something else with them straight away, one sequence per track:
--   edit then preset:  values set through Ardour's controls (as a mixer strip, a control surface or
--                      a script sets them: nothing reads them back), then a factory preset a few
--                      milliseconds later;
--   reset then preset: the plug-in reset to its defaults, then a factory preset right after;
--   preset then reset: a factory preset, then the plug-in reset to its defaults right after;
--   two presets:       one factory preset, then another a moment later;
--   saved after preset: values set through Ardour's controls, a factory preset a while later, and
--                      the session saved at once (snapshot "after-preset").
-- After each sequence every value is read every 10 ms for a second, as an open plug-in window
-- reads them; what Ardour shows is recorded, and the session is saved again at the end.
--
-- ardour7-lua host_sequences.lua SESSION_FOLDER RESULTS_FILE SCENARIO_FILE

local here = debug.getinfo (1, "S").source:match ("^@(.*/)") or "./"
local common = dofile (here .. "session_common.lua")
local session_folder, results_path, scenario_path = arg[1], arg[2], arg[3]
local scenario = dofile (scenario_path)
local sequences = scenario.sequences
local out = common.results (results_path)

assert (create_session (session_folder, sequences.snapshot, scenario.rate),
        "Ardour could not create a session in " .. session_folder)

local tracks, by_name = {}, {}
for _, s in ipairs (sequences.tracks) do
	local t = common.add_track (scenario, s.name)
	t.sequence = s
	tracks[#tracks + 1] = t
	by_name[s.name] = t
end
common.run_engine (tracks, scenario.settle_seconds, scenario)

local function set_edits (t)
	for _, edit in ipairs (scenario.edits) do
		t.plugin.set (edit[1], edit[2])
	end
end

local function load_preset (t, name)
	name = name or scenario.preset
	local preset = t.plugin.plug:preset_by_label (name)
	assert (preset, "Ardour lists no preset " .. name)
	assert (t.plugin.plug:load_preset (preset), "Ardour could not load the preset " .. name)
end

for _, t in ipairs (tracks) do
	local s = t.sequence
	if s.kind == "edit_then_preset" then
		set_edits (t)
		ARDOUR.LuaAPI.usleep (s.delay_ms * 1000)
		load_preset (t)
		common.read_for (1, { t })
	elseif s.kind == "two_presets" then
		load_preset (t, sequences.first_preset)
		ARDOUR.LuaAPI.usleep (s.delay_ms * 1000)
		load_preset (t)
		common.read_for (1, { t })
	elseif s.kind == "preset_then_reset" then
		set_edits (t)
		common.read_for (0.3, { t })
		common.run_engine ({ t }, scenario.settle_seconds, scenario)
		load_preset (t)
		ARDOUR.LuaAPI.usleep (s.delay_ms * 1000)
		t.plugin.proc:to_insert ():reset_parameters_to_default ()
		common.read_for (1, { t })
	elseif s.kind == "reset_then_preset" then
		set_edits (t)
		common.read_for (0.3, { t })
		common.run_engine ({ t }, scenario.settle_seconds, scenario)
		t.plugin.proc:to_insert ():reset_parameters_to_default ()
		ARDOUR.LuaAPI.usleep (s.delay_ms * 1000)
		load_preset (t)
		common.read_for (1, { t })
	end
end

for _, t in ipairs (tracks) do
	if t.sequence.kind == "saved_after_preset" then
		set_edits (t)
		ARDOUR.LuaAPI.usleep (t.sequence.delay_ms * 1000)
		load_preset (t)
		out.record ("saved_after_preset", Session:save_state (sequences.saved_snapshot, false, false, false, false, false))
		common.read_for (1, { t })
	end
end

common.run_engine (tracks, scenario.settle_seconds, scenario)
common.record_shown (out, "sequences", tracks)
out.record ("saved", Session:save_state ("", false, false, false, false, false))
out.record ("done")
out.close ()
close_session ()
