-- Sixth Ardour process: reopens the snapshot the fifth saved right after a preset, lets the engine
-- run, and records what every Brisvane instance shows.
--
-- ardour7-lua host_sequences_reopen.lua SESSION_FOLDER RESULTS_FILE SCENARIO_FILE

local here = debug.getinfo (1, "S").source:match ("^@(.*/)") or "./"
local common = dofile (here .. "session_common.lua")
local session_folder, results_path, scenario_path = arg[1], arg[2], arg[3]
local scenario = dofile (scenario_path)
local sequences = scenario.sequences
local out = common.results (results_path)

assert (load_session (session_folder, sequences.saved_snapshot), "Ardour could not open the session in " .. session_folder)

local tracks = {}
for _, s in ipairs (sequences.tracks) do
	local route = Session:route_by_name (s.name)
	assert (not route:isnil (), "the reopened session has no track " .. s.name)
	local brisvane = common.find_processor (route, scenario.plugin)
	local probe = common.find_processor (route, scenario.probe)
	assert (brisvane and probe, "the reopened track " .. s.name .. " lacks its processors")
	tracks[#tracks + 1] = { name = s.name, plugin = common.plugin (brisvane), probe = common.probe (probe) }
end

common.run_engine (tracks, scenario.settle_seconds, scenario)
common.record_shown (out, "reopened", tracks)
out.record ("done")
out.close ()
close_session ()
