-- Fourth Ardour process: a new session whose transport rolls while every value of every Brisvane
-- instance is read every 10 ms, as an open plug-in window reads them. The values are first set to
-- one thing; then on each track the user changes some, and after the blocks that carry them, but
-- before Ardour's next read, picks a factory preset from Ardour's list. After a second of reading the
-- session is saved, so the test can compare what Ardour shows and saves with what the plug-in holds.
--
-- ardour7-lua rolling_preset.lua SESSION_FOLDER RESULTS_FILE SCENARIO_FILE

local here = debug.getinfo (1, "S").source:match ("^@(.*/)") or "./"
local common = dofile (here .. "session_common.lua")
local session_folder, results_path, scenario_path = arg[1], arg[2], arg[3]
local scenario = dofile (scenario_path)
local rolling = scenario.rolling
local out = common.results (results_path)

assert (create_session (session_folder, rolling.snapshot, scenario.rate),
        "Ardour could not create a session in " .. session_folder)

local tracks = {}
for _, name in ipairs (rolling.tracks) do
	tracks[#tracks + 1] = common.add_track (scenario, name)
end

Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
out.record ("rolling", common.wait_until (scenario.timeout_seconds, function () return Session:transport_rolling () end) and 1 or 0)
common.run_engine (tracks, scenario.settle_seconds, scenario)

for _, t in ipairs (tracks) do
	for label, value in pairs (rolling.before) do
		t.plugin.set (label, value)
	end
end
common.read_for (rolling.read_seconds, tracks)

-- The user's edits reach the plug-in with the next blocks, and Ardour still has to hand them to the
-- plug-in's controller at its next read; the preset comes before that read.
for _, t in ipairs (tracks) do
	for label, value in pairs (rolling.edits) do
		t.plugin.set (label, value)
	end
end
common.run_engine (tracks, scenario.settle_seconds, scenario)
for _, t in ipairs (tracks) do
	local preset = t.plugin.plug:preset_by_label (rolling.preset)
	assert (preset, "Ardour lists no preset " .. rolling.preset)
	assert (t.plugin.plug:load_preset (preset), "Ardour could not load the preset " .. rolling.preset)
end
common.read_for (rolling.read_seconds, tracks)

out.record ("still_rolling", Session:transport_rolling () and 1 or 0)
common.record_shown (out, "rolling", tracks)
out.record ("saved", Session:save_state ("", false, false, false, false, false))
out.record ("done")
out.close ()
close_session ()
