-- Does not compile.
function vs_attach_connecting(
