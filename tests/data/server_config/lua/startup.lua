-- A start-up module: it adjusts the configuration once; its hook must never
-- run.
function before_start()
  local file = assert(io.open(config.hookLog, "a"))
  file:write("startup module hook\n")
  file:close()
end
config.system = {timezone = "Europe/Berlin"}
return config
