-- What the Ardour host scripts share, loaded by each with dofile from its
-- own folder: a session on the Dummy backend, a mono track that plays the
-- steady tone through an LV2 plug-in, and the bounce of a track with its
-- processing, reported on standard output as
--   bounced CASE MIC1-FILE MIC2-FILE
-- Anything that fails raises an error, and ardour7-lua then exits non-zero.

local M = {}

io.stdout:setvbuf ("no")

-- A new session NAME in FOLDER at RATE, the Dummy backend running blocks
-- of BLOCK samples.
function M.open (folder, name, rate, block)
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	assert (backend and not backend:isnil (), "no Dummy backend")
	backend:set_buffer_size (block)
	assert (backend:buffer_size () == block, "the Dummy backend refused the block size")
	local session = create_session (folder, name, rate)
	assert (session, "cannot create the session")
	assert (session:nominal_sample_rate () == rate)
	assert (session:get_block_size () == block)
	return session
end

-- A mono track NAME with stereo outputs: the steady tone at TONE_HZ
-- (ArdourSteadyTone.lua, installed as one of Ardour's scripts), then the
-- plug-in URI. Returns the track and the plug-in's processor.
function M.track_through (session, name, tone_hz, uri)
	local track = session:new_audio_track (1, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front ()
	local tone = ARDOUR.LuaAPI.new_luaproc (session, "Rotary Test Steady Tone")
	assert (not tone:isnil (), "the tone script was not found")
	assert (ARDOUR.LuaAPI.set_processor_param (tone, 0, tone_hz))
	assert (track:add_processor_by_index (tone, 0, nil, true) == 0)
	local plugin = ARDOUR.LuaAPI.new_plugin (session, uri, ARDOUR.PluginType.LV2, "")
	assert (not plugin:isnil (), "Ardour cannot load " .. uri)
	assert (track:add_processor_by_index (plugin, 1, nil, true) == 0)
	return track, plugin
end

-- Bounces SAMPLES of the track from the start, through its processing,
-- and prints the two files.
function M.bounce (track, case, samples)
	local region = track:bounce_range (0, samples, ARDOUR.InterThreadInfo (), track:main_outs (), false,
		"case" .. case, false)
	assert (not region:isnil (), "the bounce of case " .. case .. " failed")
	local files = {}
	for c = 0, region:to_audioregion ():n_channels () - 1 do
		files[#files + 1] = region:source (c):to_filesource ():path ()
	end
	assert (#files == 2, "the bounce of case " .. case .. " is not stereo")
	print ("bounced " .. case .. " " .. files[1] .. " " .. files[2])
end

return M
