-- A module that defines none of the attach hooks.
local unused = 1
