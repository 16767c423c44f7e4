// A virtual X server for one test: resolves once it names its display.
import { spawn } from 'node:child_process';

export function startXvfb(screen = '1600x1000x24') {
  return new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve({ server, display: `:${text.trim()}` });
    });
    server.on('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
}
