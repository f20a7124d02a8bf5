ardour {
	["type"]    = "dsp",
	name        = "Brisvane Test Tone",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Brisvane tests",
	description = [[Replaces its input with a steady 997 Hz sine at -12 dBFS on every channel, so the plug-in after it always has something to process.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local phase = 0
local increment = 0
local amplitude = 10 ^ (-12 / 20)

function dsp_init (rate)
	increment = 997 / rate
end

function dsp_run (ins, outs, n_samples)
	local tone = {}
	local p = phase
	for s = 1, n_samples do
		tone[s] = amplitude * math.sin (2 * math.pi * p)
		p = p + increment
		if p >= 1 then p = p - 1 end
	end
	phase = p
	for c = 1, #outs do
		outs[c]:set_table (tone, n_samples)
	end
end
