-- Looks at the configuration and leaves it as it is.
assert(type(config) == "table")
