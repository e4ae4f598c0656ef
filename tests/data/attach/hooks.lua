-- Attach hooks of the tests: every call is appended as one line to the file
-- that TROVIX_TEST_LUA_LOG names; vs_attach_handle_qrcode answers by the text.
local function note(line)
  local file = assert(io.open(os.getenv("TROVIX_TEST_LUA_LOG"), "a"))
  file:write(line, "\n")
  file:close()
end

function vs_attach_connecting(byToken)
  note("connecting " .. tostring(byToken))
end

function vs_attach_not_attached(reason)
  note("not_attached [" .. reason .. "]")
end

function vs_attach_update_account(account)
  note("update_account " .. tostring(account.uin) .. " " .. account.email .. " " ..
       account.serverName .. " " .. account.password)
end

function vs_attach_account_still_valid()
  note("account_still_valid")
end

function vs_attach_wait_qrcode()
  note("wait_qrcode")
end

function vs_attach_handle_qrcode(text)
  note("handle_qrcode " .. text)
  if text == "true" then return true end
  if text == "true+token" then return true, "tok" end
  if text == "false+token" then return false, "tok" end
  if text == "number" then return 5 end
  if text == "true+number" then return true, 5 end
  if text == "three" then return true, "tok", "extra" end
  if text == "error" then error("bad code") end
end
