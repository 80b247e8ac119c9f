// The game side of the socket server for the game pages' tests, on the npm socket.io server. Listens on
// 127.0.0.1 with a free port, prints "PORT <n>", then one JSON line per thing it sees: connections,
// every client event ({"type": "event", "id", "user", "event", "args"}), every event it sends
// ({"type": "sent", "to", "event", "args"}) and disconnects. It plays rooms of two well enough for two
// clients; "reportUser" names a socket's user. Plain HTTP requests steer it:
//   /emitTo?user=U&event=E&args=[...]   emit E with the arguments to U's socket
//   /drop?user=U                        cut U's transport (every socket without a user)
// PEER_ROBOT=1 seats the robot "bot_1" beside a player who is alone in a hall.
// PEER_HOST and PEER_PORT choose the address (127.0.0.1 and a free port by default).
// PEER_WORDS, a JSON list of [spelling, meaning, [wrong spellings]], deals those words in that order
// instead of the built-in list, and no more of them: a pack asked for past the end is not sent.
// PEER_MATCH_WORDS=n ends a match of two players once each has answered n words: the one with fewer
// right answers loses (the one who answered last on a tie).
const http = require('http');
const { Server } = require('socket.io');

const log = (record) => console.log(JSON.stringify(record));
const PACK_SIZE = 20;
const WORDS = ['apple', 'brave', 'cloud', 'dance', 'eagle', 'flame', 'grape', 'house', 'ivory', 'jolly',
  'kneel', 'lemon', 'mango', 'noble', 'ocean', 'piano', 'queen', 'river', 'stone', 'tiger'];
const DEALT = process.env.PEER_WORDS ? JSON.parse(process.env.PEER_WORDS) : null;
const MATCH_WORDS = Number(process.env.PEER_MATCH_WORDS) || 0;
const entry = (pos) => {
  if (DEALT) {
    const [spell, meaning, wrong] = DEALT[pos];
    return [{ id: 'w' + pos, spell, meaningStr: meaning }, ['错1', '错2', '错3'], null, wrong];
  }
  const spell = WORDS[pos % WORDS.length];
  return [{ id: 'w' + pos, spell, meaningStr: 'n. ' + spell }, ['错1', '错2', '错3'], null,
    [spell + 'x', spell + 'y', spell + 'z']];
};
const packFrom = (start) => {
  const length = DEALT ? Math.min(PACK_SIZE, DEALT.length - start) : PACK_SIZE;
  return Array.from({ length }, (_, i) => entry(start + i));
};

let nextRoom = 100;
// room id -> { id, hall, priv, players: [sid|'bot_1'], started: Set, streak: Map, answered: Map, right: Map }
const rooms = new Map();
const users = new Map();   // sid -> user id
const roomOf = new Map();  // sid -> room
let nsp;

const send = (sid, event, ...args) => {
  const s = nsp.sockets.get(sid);
  log({ type: 'sent', to: users.get(sid) || sid, event, args });
  if (s) s.emit(event, ...args);
};
const userOf = (p) => (p === 'bot_1' ? 'bot_1' : users.get(p) || p);
const humans = (room) => room.players.filter((p) => p !== 'bot_1');
const others = (room, sid) => room.players.filter((p) => p !== sid);
const info = (p) => ({ userId: userOf(p), score: 1000, cowDung: 50, winCount: 3, lostCount: 1, nickName: 'nick_' + userOf(p) });

function seat(room, sid) {
  room.players.push(sid);
  roomOf.set(sid, room);
  send(sid, 'roomId', room.id);
  if (room.players.length < 2) {
    send(sid, 'enterWait');
    if (process.env.PEER_ROBOT === '1' && !room.priv) seat(room, 'bot_1');
    return;
  }
  for (const p of humans(room)) {
    send(p, 'enterReady');
    for (const q of room.players) if (q !== p) send(p, 'enterRoom', [userOf(q), 'nick_' + userOf(q)]);
    for (const q of room.players) send(p, 'userGameInfo', info(q));
  }
}

function leave(sid) {
  const room = roomOf.get(sid);
  if (!room) return;
  roomOf.delete(sid);
  room.players = room.players.filter((p) => p !== sid);
  for (const p of humans(room)) send(p, 'leaveRoom', [userOf(sid)]);
  if (humans(room).length === 0) rooms.delete(room.id);
}

const newRoom = (hall, priv) => {
  const r = { id: nextRoom++, hall, priv, players: [], started: new Set(), streak: new Map(), answered: new Map(), right: new Map() };
  rooms.set(r.id, r);
  return r;
};

// The loser, then each player's settlement to every player.
function finish(room, loser) {
  room.answered.clear();
  room.right.clear();
  for (const p of humans(room)) send(p, 'loser', userOf(loser));
  for (const p of humans(room)) {
    const won = p !== loser;
    send(p, 'scoreAdjust', [won ? 10 : -10, won ? 5 : -5]);
    for (const q of room.players) send(p, 'scoreAdjustPublic', [userOf(q), q !== loser ? 10 : -10, q !== loser ? 5 : -5]);
  }
}

function command(socket, cmd, args) {
  const sid = socket.id;
  const room = roomOf.get(sid);
  switch (cmd) {
    case 'ENTER_GAME_HALL': {
      const [hall, avoid] = args;
      leave(sid);
      let target = [...rooms.values()].find((r) => !r.priv && r.hall === hall && r.players.length < 2 && String(r.id) !== String(avoid));
      if (!target) target = newRoom(hall, false);
      seat(target, sid);
      break;
    }
    case 'CREATE_PRIVATE_ROOM': {
      leave(sid);
      seat(newRoom(args[0], true), sid);
      break;
    }
    case 'JOIN_ROOM_BY_ID': {
      const r = rooms.get(Number(args[1]));
      if (!r || r.players.length >= 2) return send(sid, 'joinRoomFailed', '房间不存在或已满');
      leave(sid);
      seat(r, sid);
      break;
    }
    case 'START_EXERCISE':
      send(sid, 'userStarted', userOf(sid));
      send(sid, 'sysCmd', 'BEGIN_EXERCISE');
      break;
    case 'START_GAME': {
      if (!room) return send(sid, 'gameNotInProgress', cmd);
      room.started.add(sid);
      for (const p of humans(room)) send(p, 'userStarted', userOf(sid));
      if (room.players.includes('bot_1')) room.started.add('bot_1');
      if (room.players.length === 2 && room.players.every((p) => room.started.has(p))) {
        for (const p of humans(room)) send(p, 'sysCmd', 'BEGIN');
        room.started.clear();
        room.answered.clear();
        room.right.clear();
      }
      break;
    }
    case 'GET_WORD_PACK': {
      const start = Number(args[0]) || 0;
      if (DEALT && start >= DEALT.length) break;
      send(sid, 'wordPack', [start, packFrom(start)]);
      break;
    }
    case 'ANSWER': {
      const right = args[1] === 'true';
      if (room) {
        const streak = right ? (room.streak.get(sid) || 0) + 1 : 0;
        room.streak.set(sid, streak);
        for (const p of others(room, sid)) {
          if (p === 'bot_1') continue;
          send(p, 'wordB', [args[1]]);
          send(p, 'wordCountSync', [userOf(sid), Number(args[0]) + 1]);
        }
        if (right && streak % 3 === 0) send(sid, 'giveProps', [streak % 2, 1]);
        room.answered.set(sid, (room.answered.get(sid) || 0) + 1);
        room.right.set(sid, (room.right.get(sid) || 0) + (right ? 1 : 0));
        const players = humans(room);
        if (MATCH_WORDS > 0 && players.length === 2 && players.every((p) => room.answered.get(p) >= MATCH_WORDS)) {
          const other = others(room, sid)[0];
          finish(room, (room.right.get(sid) || 0) <= (room.right.get(other) || 0) ? sid : other);
        }
      }
      break;
    }
    case 'REPORT_STACK_ROWS':
      if (room) for (const p of others(room, sid)) if (p !== 'bot_1') send(p, 'stackSync', [userOf(sid), Number(args[0])]);
      break;
    case 'USE_PROPS':
      if (room) for (const p of humans(room)) send(p, 'propsUsed', [userOf(sid), Number(args[0])]);
      break;
    case 'GAME_OVER': {
      if (!room) return send(sid, 'gameNotInProgress', cmd);
      finish(room, args[0] === 'A' ? sid : others(room, sid)[0]);
      break;
    }
    case 'LEAVE_HALL':
      leave(sid);
      break;
    default:
      break;
  }
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://localhost');
  const q = (k) => url.searchParams.get(k);
  const sockets = [...nsp.sockets.values()];
  const matching = sockets.filter((s) => (q('user') ? users.get(s.id) === q('user') : true));
  if (url.pathname === '/emitTo') {
    const args = JSON.parse(q('args') || '[]');
    for (const s of matching) send(s.id, q('event'), ...args);
  } else if (url.pathname === '/drop') {
    for (const s of matching) s.conn.close();
  } else {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ sockets: matching.length }));
});

const io = new Server(server, { transports: ['websocket'], serveClient: false });
nsp = io.of('/all');
nsp.on('connection', (socket) => {
  log({ type: 'connection', id: socket.id });
  socket.onAny((event, ...args) => {
    if (typeof args[args.length - 1] === 'function') args.pop();
    log({ type: 'event', id: socket.id, user: users.get(socket.id) || null, event, args });
    if (event === 'reportUser') users.set(socket.id, String(args[0]));
    if (event === 'userCmd' && args[0] && typeof args[0] === 'object') {
      const { cmd, args: cmdArgs } = args[0];
      command(socket, cmd, Array.isArray(cmdArgs) ? cmdArgs : []);
    }
  });
  socket.on('disconnect', (reason) => {
    log({ type: 'disconnect', id: socket.id, user: users.get(socket.id) || null, reason });
    leave(socket.id);
  });
});

server.listen(Number(process.env.PEER_PORT) || 0, process.env.PEER_HOST || '127.0.0.1',
  () => console.log('PORT ' + server.address().port));
process.on('SIGTERM', () => process.exit(0));
