-- A magic moment's caption over the game, naming the animal it is about.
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
end

function updateUI()
end
