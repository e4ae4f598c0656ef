-- Returns a changed configuration: every camera renamed, one camera added,
-- and an account whose uin needs 64 bits.
local cameras = {}
for _, camera in ipairs(config.cameras) do
  camera.name = camera.name .. " (lua)"
  table.insert(cameras, camera)
end
table.insert(cameras, {id = 20, name = "Added by Lua", urlHigh = "rtsp://127.0.0.1/lua"})
config.cameras = cameras
config.account = {uin = 3000000000, email = "lua@example.test"}
return config
