-- Helpers shared by the two Ardour session scripts: finding the processors on a track, reading and
-- setting Brisvane's parameters as normalised values, waiting on the running engine, and writing
-- the facts the test checks into a results file (one record a line, fields separated by tabs).

local M = {}

function M.now ()
	return ARDOUR.LuaAPI.monotonic_time () / 1e6
end

--- Calls done () every 10 ms until it returns true or timeout seconds pass.
--- Returns the seconds waited, or nil on timeout.
function M.wait_until (timeout, done)
	local start = M.now ()
	while true do
		if done () then return M.now () - start end
		if M.now () - start > timeout then return nil end
		ARDOUR.LuaAPI.usleep (10000)
	end
end

function M.results (path)
	local file = assert (io.open (path, "w"), "cannot write " .. path)
	local writer = {}
	function writer.record (...)
		local fields = {}
		for i, v in ipairs ({ ... }) do
			fields[i] = type (v) == "number" and string.format ("%.9g", v) or tostring (v)
		end
		file:write (table.concat (fields, "\t"), "\n")
		file:flush ()
	end
	function writer.close () file:close () end
	return writer
end

--- The processor named name on route, or nil.
function M.find_processor (route, name)
	local i = 0
	while true do
		local proc = route:nth_plugin (i)
		if proc:isnil () then return nil end
		if proc:name () == name then return proc end
		i = i + 1
	end
end

--- Wraps a plug-in insert: parameters by Ardour's label, in normalised values.
function M.plugin (proc)
	local plug = proc:to_insert ():plugin (0)
	local p = { proc = proc, plug = plug, labels = {}, index = {}, lower = {}, upper = {} }
	for i = 0, plug:parameter_count () - 1 do
		local label = plug:parameter_label (i)
		local _, _, descriptor = ARDOUR.LuaAPI.plugin_automation (proc, i)
		p.labels[#p.labels + 1] = label
		p.index[label] = i
		p.lower[label] = descriptor.lower
		p.upper[label] = descriptor.upper
	end

	function p.get (label)
		local plain = ARDOUR.LuaAPI.get_processor_param (proc, p.index[label], true)
		return (plain - p.lower[label]) / (p.upper[label] - p.lower[label])
	end

	function p.set (label, normalised)
		assert (p.index[label], "the plug-in has no parameter labelled " .. label)
		local plain = p.lower[label] + normalised * (p.upper[label] - p.lower[label])
		assert (ARDOUR.LuaAPI.set_processor_param (proc, p.index[label], plain),
		        "Ardour refused " .. label .. " = " .. plain)
	end

	--- True when every label in values shows its value (within 1e-4).
	function p.shows (values)
		for label, value in pairs (values) do
			if not p.index[label] or math.abs (p.get (label) - value) > 1e-4 then return false end
		end
		return true
	end

	return p
end

--- Adds a stereo track named name running test tone -> Brisvane -> probe, and returns
--- { name, plugin, probe } (see M.plugin and M.probe).
function M.add_track (scenario, name)
	local routes = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
	                                        ARDOUR.TrackMode.Normal, true)
	assert (routes:size () == 1, "Ardour could not add the track " .. name)
	local route = routes:front ()
	assert (route:name () == name, "Ardour named the track " .. route:name () .. ", not " .. name)

	local function add_processor (plugin_name, type, position)
		local proc = ARDOUR.LuaAPI.new_plugin (Session, plugin_name, type, "")
		assert (not proc:isnil (), "Ardour does not know the plug-in " .. plugin_name)
		assert (route:add_processor_by_index (proc, position, nil, true) == 0,
		        "Ardour could not insert " .. plugin_name .. " on " .. name)
		return proc
	end

	add_processor (scenario.tone, ARDOUR.PluginType.Lua, 0)
	local brisvane = add_processor (scenario.plugin, ARDOUR.PluginType.VST3, 1)
	local probe = add_processor (scenario.probe, ARDOUR.PluginType.Lua, 2)
	return { name = name, plugin = M.plugin (brisvane), probe = M.probe (probe) }
end

--- Wraps the test probe on a track (see brisvane_test_probe.lua for its shared memory).
function M.probe (proc)
	local shmem = proc:to_insert ():plugin (0):to_luaproc ():shmem ()
	local probe = {}

	--- Starts a new measurement and returns once seconds of audio (per channel) passed the probe.
	--- Returns peak, rms, samples, non-finite samples; samples is 0 when no audio came in time.
	function probe.measure (seconds, rate, channels, timeout)
		local request = shmem:atomic_get_int (0) + 1
		shmem:atomic_set_int (0, request)
		local f = shmem:to_float (0):array ()
		local wanted = seconds * rate * channels
		M.wait_until (timeout, function ()
			return shmem:atomic_get_int (5) == request and f[4] >= wanted
		end)
		if shmem:atomic_get_int (5) ~= request then return 0, 0, 0, 0 end
		local samples = f[4]
		local finite = samples - f[5]
		return f[2], finite > 0 and math.sqrt (f[3] / finite) or 0, samples, f[5]
	end

	return probe
end

--- Records what the plug-in on each track shows right now, one record per parameter.
function M.record_shown (out, stage, tracks)
	for _, t in ipairs (tracks) do
		for _, label in ipairs (t.plugin.labels) do
			out.record ("shown", stage, t.name, label, t.plugin.get (label))
		end
	end
end

function M.record_audio_and_latency (out, stage, tracks, scenario)
	for _, t in ipairs (tracks) do
		local peak, rms, samples, non_finite = t.probe.measure (scenario.measure_seconds, scenario.rate, 2,
		                                                        scenario.timeout_seconds)
		out.record ("audio", stage, t.name, peak, rms, samples, non_finite)
		out.record ("latency", stage, t.name, t.plugin.proc:to_insert ():signal_latency ())
	end
end

--- Reads every value of the plug-in on each of the given tracks every 10 ms for the given seconds,
--- as an open plug-in window does.
function M.read_for (seconds, tracks)
	local start = M.now ()
	repeat
		for _, t in ipairs (tracks) do
			for _, label in ipairs (t.plugin.labels) do
				t.plugin.get (label)
			end
		end
		ARDOUR.LuaAPI.usleep (10000)
	until M.now () - start >= seconds
end

--- Lets the engine run until seconds of audio passed every track's probe.
function M.run_engine (tracks, seconds, scenario)
	for _, t in ipairs (tracks) do
		t.probe.measure (seconds, scenario.rate, 2, scenario.timeout_seconds)
	end
end

return M
