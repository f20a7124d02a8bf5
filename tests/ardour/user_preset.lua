-- Third Ardour process: a new session with one track (test tone -> Brisvane -> probe). The values
-- are set and saved as a user preset through Ardour's preset API; the values are then changed and
-- the user preset is loaded again, the way a user picks it from Ardour's preset list. Records
-- whether Ardour returned from the load, what it shows afterwards, and saves the session so the
-- test can read the plug-in's own state.
--
-- ardour7-lua user_preset.lua SESSION_FOLDER RESULTS_FILE SCENARIO_FILE

local here = debug.getinfo (1, "S").source:match ("^@(.*/)") or "./"
local common = dofile (here .. "session_common.lua")
local session_folder, results_path, scenario_path = arg[1], arg[2], arg[3]
local scenario = dofile (scenario_path)
local preset = scenario.user_preset
local out = common.results (results_path)

assert (create_session (session_folder, preset.snapshot, scenario.rate),
        "Ardour could not create a session in " .. session_folder)

local t = common.add_track (scenario, preset.track)
local tracks = { t }

local function set_and_show (values)
	for label, value in pairs (values) do
		t.plugin.set (label, value)
	end
	local waited = common.wait_until (scenario.timeout_seconds, function () return t.plugin.shows (values) end)
	-- The processor takes the values with the blocks that follow.
	common.run_engine (tracks, scenario.settle_seconds, scenario)
	return waited ~= nil
end

common.run_engine (tracks, scenario.settle_seconds, scenario)

out.record ("user_preset_values_shown", "saved", set_and_show (preset.saved) and 1 or 0)
local saved = t.plugin.plug:save_preset (preset.name)
out.record ("user_preset_saved", saved.uri)

out.record ("user_preset_values_shown", "changed", set_and_show (preset.changed) and 1 or 0)
common.record_shown (out, "changed", tracks)

local record = t.plugin.plug:preset_by_label (preset.name)
assert (record, "Ardour lists no preset " .. preset.name)
out.record ("user_preset_loading")
local start = common.now ()
local loaded = t.plugin.plug:load_preset (record)
out.record ("user_preset_load_returned", loaded and 1 or 0)

local waited = common.wait_until (scenario.timeout_seconds, function () return t.plugin.shows (preset.saved) end)
out.record ("user_preset_shown", waited and math.floor ((common.now () - start) * 1000 + 0.5) or -1)
common.run_engine (tracks, scenario.settle_seconds, scenario)
common.record_shown (out, "user_preset", tracks)

out.record ("saved", Session:save_state ("", false, false, false, false, false))
out.record ("done")
out.close ()
close_session ()
