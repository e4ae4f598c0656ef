-- Hooks around the start and stop of the video server; each notes its call
-- in the file the configuration names.
local log = config.hookLog
local function note(text)
  local file = assert(io.open(log, "a"))
  file:write(text, "\n")
  file:close()
end
function before_start() note("before_start") end
function after_start() note("after_start") end
function before_stop() error("stop refused") end
after_stop = "not a function"
