// A socket.io server for the socket client's tests. Listens on 127.0.0.1 with a free port, prints
// "PORT <n>", then one JSON line per thing it sees: engine connections, namespace connections (with
// the handshake headers and transport), events and disconnects. Plain HTTP requests steer it:
//   /emit?event=E&args=[...]         emit E to every socket of "/all"
//   /emitWithAck?event=E&args=[...]  the same, asking for an acknowledgement (logged as "ack")
//   /drop?mode=kick|close            kick: server-side disconnect; close: cut the transport
// Events the client sends with an acknowledgement are answered with {"echo": <args>}.
const http = require('http');
const { Server } = require('socket.io');

const log = (record) => console.log(JSON.stringify(record));

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://localhost');
  const nsp = io.of('/all');
  const args = JSON.parse(url.searchParams.get('args') || '[]');
  const event = url.searchParams.get('event');
  const sockets = [...nsp.sockets.values()];
  if (url.pathname === '/emit') {
    nsp.emit(event, ...args);
  } else if (url.pathname === '/emitWithAck') {
    for (const s of sockets) {
      s.timeout(5000).emit(event, ...args, (err, ...reply) => log({ type: 'ack', id: s.id, error: err ? String(err) : null, reply }));
    }
  } else if (url.pathname === '/drop') {
    for (const s of sockets) {
      if (url.searchParams.get('mode') === 'close') s.conn.close();
      else s.disconnect(true);
    }
  } else {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ sockets: sockets.length }));
});

const io = new Server(server, {
  transports: ['websocket'],
  serveClient: false,
  pingInterval: Number(process.env.PEER_PING_INTERVAL || 25000),
  pingTimeout: Number(process.env.PEER_PING_TIMEOUT || 20000),
});

// PEER_REFUSE: the namespace turns every client away with "Not authorized".
if (process.env.PEER_REFUSE) io.of('/all').use((socket, next) => next(new Error('Not authorized')));
io.engine.on('connection', (raw) => log({ type: 'engine', transport: raw.transport.name }));
io.on('connection', (socket) => log({ type: 'connection', nsp: '/', id: socket.id }));
io.of('/all').on('connection', (socket) => {
  log({
    type: 'connection',
    nsp: socket.nsp.name,
    id: socket.id,
    transport: socket.conn.transport.name,
    headers: socket.handshake.headers,
  });
  socket.onAny((event, ...args) => {
    const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
    log({ type: 'event', id: socket.id, event, args });
    if (ack) ack({ echo: args });
  });
  socket.on('disconnect', (reason) => log({ type: 'disconnect', id: socket.id, reason }));
});

server.listen(0, '127.0.0.1', () => console.log('PORT ' + server.address().port));
process.on('SIGTERM', () => process.exit(0));
