// Runs the loopback server for a test in another language: prints its origin
// as one line, and stops when standard input closes.
import { startMessengerServer } from './loopbackServer.mjs';

const server = await startMessengerServer();
process.stdout.write(`${server.origin}\n`);
process.stdin.resume();
process.stdin.on('end', async () => {
  await server.close();
  process.exit(0);
});
