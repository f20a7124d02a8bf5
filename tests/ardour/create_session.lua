-- First Ardour process: a new session with one stereo track per scenario track, each running
-- test tone -> Brisvane -> probe. On the preset track a factory preset is chosen from Ardour's
-- preset list; then every track gets the same edits, runs audio, and the session is saved.
--
-- ardour7-lua create_session.lua SESSION_FOLDER RESULTS_FILE SCENARIO_FILE

local here = debug.getinfo (1, "S").source:match ("^@(.*/)") or "./"
local common = dofile (here .. "session_common.lua")
local session_folder, results_path, scenario_path = arg[1], arg[2], arg[3]
local scenario = dofile (scenario_path)
local out = common.results (results_path)

assert (create_session (session_folder, scenario.snapshot, scenario.rate),
        "Ardour could not create a session in " .. session_folder)

local tracks = {}
for _, t in ipairs (scenario.tracks) do
	local track = common.add_track (scenario, t.name)
	track.preset = t.preset
	tracks[#tracks + 1] = track
end

-- What Ardour lists: the parameters of every instance, the factory presets of the first.
for _, t in ipairs (tracks) do
	for i, label in ipairs (t.plugin.labels) do
		out.record ("parameter", t.name, i - 1, label)
	end
end

local first = tracks[1].plugin.plug
local n = 0
while true do
	local preset = first:preset_by_uri (string.format ("VST3-P:%s:%04d", first:unique_id (), n))
	if not preset then break end
	out.record ("preset", n, preset.label)
	n = n + 1
end

common.run_engine (tracks, scenario.settle_seconds, scenario)

-- A factory preset, chosen the way a user picks it from Ardour's preset list. The plug-in's values
-- reach Ardour some 50-200 ms later.
for _, t in ipairs (tracks) do
	if t.preset then
		local preset = t.plugin.plug:preset_by_label (scenario.preset)
		assert (preset, "Ardour lists no preset " .. scenario.preset)
		local start = common.now ()
		assert (t.plugin.plug:load_preset (preset), "Ardour could not load the preset " .. scenario.preset)
		local waited = common.wait_until (scenario.timeout_seconds, function ()
			return t.plugin.shows (scenario.preset_values)
		end)
		out.record ("preset_loaded", t.name, waited and math.floor ((common.now () - start) * 1000 + 0.5) or -1)
		for _, label in ipairs (t.plugin.labels) do
			out.record ("shown", "preset", t.name, label, t.plugin.get (label))
		end
	end
end

-- The user's edits, on every track.
local edits = {}
for _, e in ipairs (scenario.edits) do edits[e[1]] = e[2] end
for _, t in ipairs (tracks) do
	for _, e in ipairs (scenario.edits) do
		t.plugin.set (e[1], e[2])
	end
	common.wait_until (scenario.timeout_seconds, function () return t.plugin.shows (edits) end)
end

common.run_engine (tracks, scenario.settle_seconds, scenario)
common.record_audio_and_latency (out, "saved", tracks, scenario)
common.record_shown (out, "saved", tracks)

out.record ("saved", Session:save_state ("", false, false, false, false, false))
out.record ("done")
out.close ()
close_session ()
