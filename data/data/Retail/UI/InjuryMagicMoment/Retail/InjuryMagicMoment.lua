-- The scanner screen: the symptom the player looks for, and a bar that fills as the scanner
-- closes in on it.

-- Farther than this reads as an empty bar.
local FAR = 3.0

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

-- shown, description, icon file, sound, icon scale, the animal's GUID
function showScanner(shown, description, icon, sound, scale, animal)
  _root.scanner.visible = shown and true or false
  _root.scanner.symptom.text = description or ""
end

function setScannerDistance(distance)
  local d = tonumber(distance) or FAR
  if d < 0 then
    d = 0
  elseif d > FAR then
    d = FAR
  end
  _root.scanner.bar.scaleX = 1.0 - d / FAR
end
