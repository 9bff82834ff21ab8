-- The hint that shows how to fend off an attack; the game opens and closes it.
function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end
