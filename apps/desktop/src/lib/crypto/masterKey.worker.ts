// Entry module of the worker that derives one master key, then is ended by the page.
import { serveMasterKeyRequest, type MasterKeyRequest, type PostReply } from '@velmora/crypto/master-key.worker';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<MasterKeyRequest>) => void) | null;
  postMessage: (message: unknown, transfer: Transferable[]) => void;
};

const post: PostReply = (reply, transfer = []) => scope.postMessage(reply, transfer);

scope.onmessage = (event) => {
  // One derivation per worker.
  scope.onmessage = null;
  void serveMasterKeyRequest(event.data, post);
};
