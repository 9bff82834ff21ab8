-- A magic moment's caption over the game, with the picture of the animal it is about (the
-- game names the animal by its GUID; its thumbnail is served under that id).
animal = 0

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setTokenCount(...)
end

function setUserRank(...)
end

function setKeeperRank(...)
end

function setAnimalLayoutData(...)
end

function setCurrentAnimalGuid(id)
  animal = id or 0
  _root.portrait.visible = animal ~= 0
  if animal ~= 0 then
    _root.portrait.picture:setBitmap(string.format("img://thumbnail/%d", animal))
  end
end

function updateUI()
end

_root.portrait.visible = false
