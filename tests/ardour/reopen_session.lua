-- Second Ardour process: reopens the session the first one saved, lets the engine run, records
-- what every Brisvane instance shows and how loud it plays, and saves a snapshot "reopened" so the
-- test can compare the plug-in's own state with the one saved before.
--
-- ardour7-lua reopen_session.lua SESSION_FOLDER RESULTS_FILE SCENARIO_FILE

local here = debug.getinfo (1, "S").source:match ("^@(.*/)") or "./"
local common = dofile (here .. "session_common.lua")
local session_folder, results_path, scenario_path = arg[1], arg[2], arg[3]
local scenario = dofile (scenario_path)
local out = common.results (results_path)

assert (load_session (session_folder, scenario.snapshot), "Ardour could not open the session in " .. session_folder)

local tracks = {}
for _, t in ipairs (scenario.tracks) do
	local route = Session:route_by_name (t.name)
	assert (not route:isnil (), "the reopened session has no track " .. t.name)
	local brisvane = common.find_processor (route, scenario.plugin)
	local probe = common.find_processor (route, scenario.probe)
	assert (brisvane, "the reopened track " .. t.name .. " has no " .. scenario.plugin)
	assert (probe, "the reopened track " .. t.name .. " has no " .. scenario.probe)
	tracks[#tracks + 1] = { name = t.name, plugin = common.plugin (brisvane), probe = common.probe (probe) }
end

-- Whatever the host and the plug-in still exchange after restoring happens while audio runs and
-- while the host reads the values back, so both come before the values are taken.
common.run_engine (tracks, scenario.settle_seconds, scenario)
common.record_shown (out, "early", tracks)
common.run_engine (tracks, scenario.settle_seconds, scenario)
common.record_audio_and_latency (out, "reopened", tracks, scenario)
common.record_shown (out, "reopened", tracks)

out.record ("saved", Session:save_state (scenario.reopened_snapshot, false, false, false, false, false))
out.record ("done")
out.close ()
close_session ()
