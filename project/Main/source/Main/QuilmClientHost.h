#pragma once

class IQuilmClientHost;

// What the online client reads and asks of the game: the player, the
// weather, the time of day and the game state, the UI bridge and the UI,
// and the animal populations. Lives until the process ends; handed to the
// client's constructor through the system table.
IQuilmClientHost& GetQuilmClientHost();
