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
  local scanner = _root.scanner
  scanner.visible = shown and true or false
  scanner.symptom.text = description or ""
  -- The symptom's picture, at the scale the game gives it (1 when it gives none).
  local pictured = icon ~= nil and icon ~= ""
  scanner.icon.visible = pictured
  if pictured then
    scanner.icon:setBitmap(icon)
    local s = tonumber(scale) or 1
    if s <= 0 then
      s = 1
    end
    scanner.icon.scaleX = s
    scanner.icon.scaleY = s
  end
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
