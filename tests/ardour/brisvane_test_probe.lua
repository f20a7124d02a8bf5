ardour {
	["type"]    = "dsp",
	name        = "Brisvane Test Probe",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Brisvane tests",
	description = [[Passes audio through unchanged and publishes what it saw since the last reset: peak, sum of squares, sample count and non-finite sample count.]]
}

-- Shared memory, read and written by the test script:
--   int 0     reset requests (the test increments it; the probe starts over when it changes)
--   float 1   peak magnitude (finite samples)
--   float 2   sum of squares (finite samples)
--   float 3   samples seen (per channel, summed over channels)
--   float 4   non-finite samples seen
--   int 5     reset request the published figures belong to

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local seen_reset = -1
local peak, sum_squares, count, non_finite = 0, 0, 0, 0

function dsp_init (rate)
	self:shmem ():allocate (6)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local shmem = self:shmem ()
	local request = shmem:atomic_get_int (0)
	if request ~= seen_reset then
		seen_reset = request
		peak, sum_squares, count, non_finite = 0, 0, 0, 0
	end

	for c = 1, #ins do
		local a = ins[c]:array ()
		for s = 1, n_samples do
			local x = a[s]
			if x ~= x or x == math.huge or x == -math.huge then
				non_finite = non_finite + 1
			else
				local m = math.abs (x)
				if m > peak then peak = m end
				sum_squares = sum_squares + x * x
			end
		end
		count = count + n_samples
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
	end

	local f = shmem:to_float (0):array ()
	f[2] = peak
	f[3] = sum_squares
	f[4] = count
	f[5] = non_finite
	shmem:atomic_set_int (5, seen_reset)
end
